// SPDX-License-Identifier: GPL-2.0
/*
 * The box's two key devices, "/dev/rawir2" (remote control) and
 * "/dev/dbox/fpkeys0" (front keys): each delivers 2-byte key records in the
 * CPU's byte order, whole records only, blocking unless opened O_NONBLOCK.
 * Records are fed by writing them to the same device (the test's feeder
 * passes on what the host sends); the driver keeps the bytes as they come.
 */
#include <linux/fs.h>
#include <linux/kfifo.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/poll.h>
#include <linux/sched.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#define RECORD_SIZE 2
#define QUEUE_SIZE 256

struct keydev {
	struct miscdevice misc;
	DECLARE_KFIFO(queue, unsigned char, QUEUE_SIZE);
	struct mutex lock;
	wait_queue_head_t readable;
};

static struct keydev *keydev_of(struct file *file)
{
	return container_of(file->private_data, struct keydev, misc);
}

static bool has_record(struct keydev *dev)
{
	return kfifo_len(&dev->queue) >= RECORD_SIZE;
}

static ssize_t keys_read(struct file *file, char __user *buf, size_t count,
			 loff_t *ppos)
{
	struct keydev *dev = keydev_of(file);
	unsigned int copied;
	int ret;

	count -= count % RECORD_SIZE;
	if (!count)
		return -EINVAL;
	for (;;) {
		if (mutex_lock_interruptible(&dev->lock))
			return -ERESTARTSYS;
		if (has_record(dev))
			break;
		mutex_unlock(&dev->lock);
		if (file->f_flags & O_NONBLOCK)
			return -EAGAIN;
		if (wait_event_interruptible(dev->readable, has_record(dev)))
			return -ERESTARTSYS;
	}
	count = min_t(size_t, count, kfifo_len(&dev->queue));
	count -= count % RECORD_SIZE;
	ret = kfifo_to_user(&dev->queue, buf, count, &copied);
	mutex_unlock(&dev->lock);
	return ret ? ret : copied;
}

static ssize_t keys_write(struct file *file, const char __user *buf,
			  size_t count, loff_t *ppos)
{
	struct keydev *dev = keydev_of(file);
	unsigned int copied;
	int ret;

	if (mutex_lock_interruptible(&dev->lock))
		return -ERESTARTSYS;
	/* A full queue drops what does not fit, as a busy driver drops keys. */
	ret = kfifo_from_user(&dev->queue, buf, count, &copied);
	mutex_unlock(&dev->lock);
	if (ret)
		return ret;
	wake_up_interruptible(&dev->readable);
	return count;
}

static __poll_t keys_poll(struct file *file, poll_table *wait)
{
	struct keydev *dev = keydev_of(file);

	poll_wait(file, &dev->readable, wait);
	return (has_record(dev) ? EPOLLIN | EPOLLRDNORM : 0) |
	       EPOLLOUT | EPOLLWRNORM;
}

static const struct file_operations keys_fops = {
	.owner = THIS_MODULE,
	.read = keys_read,
	.write = keys_write,
	.poll = keys_poll,
	.llseek = noop_llseek,
};

static struct keydev remote = {
	.misc = {
		.minor = MISC_DYNAMIC_MINOR,
		.name = "rawir2",
		.fops = &keys_fops,
		.mode = 0666,
	},
};

static struct keydev front = {
	.misc = {
		.minor = MISC_DYNAMIC_MINOR,
		.name = "fpkeys0",
		.nodename = "dbox/fpkeys0",
		.fops = &keys_fops,
		.mode = 0666,
	},
};

static int keydev_register(struct keydev *dev)
{
	INIT_KFIFO(dev->queue);
	mutex_init(&dev->lock);
	init_waitqueue_head(&dev->readable);
	return misc_register(&dev->misc);
}

static int __init boxkeys_init(void)
{
	int ret = keydev_register(&remote);

	if (ret)
		return ret;
	ret = keydev_register(&front);
	if (ret)
		misc_deregister(&remote.misc);
	return ret;
}

static void __exit boxkeys_exit(void)
{
	misc_deregister(&front.misc);
	misc_deregister(&remote.misc);
}

module_init(boxkeys_init);
module_exit(boxkeys_exit);
MODULE_DESCRIPTION("The box's remote control and front key devices");
MODULE_LICENSE("GPL");
